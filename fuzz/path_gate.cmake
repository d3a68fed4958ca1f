quill_fuzzer(path_gate quill_core quill_settings)
target_sources(fuzz_path_gate PRIVATE ${PROJECT_SOURCE_DIR}/src/security/path_gate.cpp)
