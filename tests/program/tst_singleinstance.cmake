# The real program is started twice, from a copy beside a zel_config of the test's making.
target_compile_definitions(${name} PRIVATE OSTRELLE_BIN="$<TARGET_FILE:ostrelle>")
add_dependencies(${name} ostrelle)
