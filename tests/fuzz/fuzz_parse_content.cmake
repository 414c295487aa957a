set(FUZZ_SOURCES
  client/src/models/server_node.cpp
  client/src/utils/uri.cpp
  client/src/utils/encoding.cpp
  client/src/utils/json.cpp
  client/src/utils/packed_object.cpp)
set(FUZZ_LIBS Qt6::Core nlohmann_json::nlohmann_json)
