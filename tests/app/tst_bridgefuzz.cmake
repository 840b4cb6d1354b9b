# The page side of the fuzzer, compiled in.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/app/tst_bridgefuzz.qrc)
