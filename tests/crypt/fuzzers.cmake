zel_add_fuzzer(fuzz_textcrypt ${CMAKE_CURRENT_LIST_DIR}/fuzz_textcrypt.cpp)
