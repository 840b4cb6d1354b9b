# The real program is started too, from a copy beside a zel_config of the test's making.
target_compile_definitions(tst_quit PRIVATE
    OSTRELLE_BIN="$<TARGET_FILE:ostrelle>"
    OSTRELLE_SERVICE_HOST="${OSTRELLE_SERVICE_HOST}")
add_dependencies(tst_quit ostrelle)
