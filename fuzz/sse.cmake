quill_fuzzer(sse quill_core)
target_sources(fuzz_sse PRIVATE ${PROJECT_SOURCE_DIR}/src/mcp_multi/wire.cpp)
