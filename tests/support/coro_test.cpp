#include "coro_test.h"
