set(FUZZ_SOURCES macos_privileged_service/service_protocol.cpp)
set(FUZZ_LIBS nlohmann_json::nlohmann_json)
