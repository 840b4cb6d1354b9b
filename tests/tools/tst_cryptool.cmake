target_compile_definitions(${name} PRIVATE CRYPT_TOOL="$<TARGET_FILE:ostrelle-crypt>")
add_dependencies(${name} ostrelle-crypt)
