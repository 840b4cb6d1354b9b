zel_add_fuzzer(fuzz_cookielist ${CMAKE_CURRENT_LIST_DIR}/fuzz_cookielist.cpp)
# Inputs the fuzzer once failed on start every run.
if(OSTRELLE_FUZZ)
    file(COPY ${CMAKE_CURRENT_LIST_DIR}/fuzz_cookielist-seeds/
        DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/fuzz_cookielist-corpus)
endif()
