# The icons on disk are compared with what their generator draws.
target_compile_definitions(tst_resources PRIVATE OSTRELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
