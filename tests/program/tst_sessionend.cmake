# Runs the real program, copied beside its own zel_config; the tray case runs this binary.
target_compile_definitions(${name} PRIVATE OSTRELLE_BIN="$<TARGET_FILE:ostrelle>")
add_dependencies(${name} ostrelle)
