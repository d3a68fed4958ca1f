pkg_check_modules(FUZZ_SODIUM REQUIRED IMPORTED_TARGET libsodium)
quill_fuzzer(update quill_core PkgConfig::FUZZ_SODIUM)
target_sources(fuzz_update PRIVATE ${PROJECT_SOURCE_DIR}/src/update/formats.cpp
  ${PROJECT_SOURCE_DIR}/src/update/tar_tree.cpp)
