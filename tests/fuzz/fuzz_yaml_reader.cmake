set(FUZZ_SOURCES
  client/src/utils/yaml.cpp
  client/src/utils/json.cpp)
set(FUZZ_LIBS Qt6::Core nlohmann_json::nlohmann_json yaml-cpp PkgConfig::LIBYAML)
