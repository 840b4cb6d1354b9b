# The real program is started from an installed layout of the test's making.
target_compile_definitions(${name} PRIVATE OSTRELLE_BIN="$<TARGET_FILE:ostrelle>")
add_dependencies(${name} ostrelle)
