quill_fuzzer(tool_text quill_core quill_settings)
target_sources(fuzz_tool_text PRIVATE ${PROJECT_SOURCE_DIR}/src/agent/format.cpp
  ${PROJECT_SOURCE_DIR}/src/security/path_gate.cpp)
