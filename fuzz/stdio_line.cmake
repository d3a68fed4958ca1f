quill_fuzzer(stdio_line quill_core)
target_sources(fuzz_stdio_line PRIVATE ${PROJECT_SOURCE_DIR}/src/mcp_multi/wire.cpp)
