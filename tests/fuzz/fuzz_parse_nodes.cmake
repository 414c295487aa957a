set(FUZZ_SOURCES
  client/src/services/connection/subscription_service.cpp
  client/src/models/server_node.cpp
  client/src/models/node_utils.cpp
  client/src/utils/uri.cpp
  client/src/utils/encoding.cpp
  client/src/utils/json.cpp
  client/src/utils/packed_object.cpp
  client/src/utils/yaml.cpp)
set(FUZZ_LIBS Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json yaml-cpp PkgConfig::LIBYAML)
