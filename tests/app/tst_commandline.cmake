# The real program is run too: for what it prints, and to see that a toolkit option reaches Qt.
target_compile_definitions(tst_commandline PRIVATE
    OSTRELLE_BIN="$<TARGET_FILE:ostrelle>"
    OSTRELLE_VERSION="${PROJECT_VERSION}")
add_dependencies(tst_commandline ostrelle)
