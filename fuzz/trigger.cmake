quill_fuzzer(trigger quill_core)
target_sources(fuzz_trigger PRIVATE ${PROJECT_SOURCE_DIR}/src/triggers/trigger.cpp)
