# The page side of the fuzzer, compiled in.
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/shell/tst_bridgefuzz.qrc)
# Alone: its gigabyte of memory and its load would slow the page tests beside it past their
# waits on a machine with few cores.
set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
