# Compares docs/web-platform.md with what the engine reports; the libraries it tries are
# installed from the npm registry into the build tree when the test runs.
target_compile_definitions(tst_webplatform PRIVATE
    OSTRELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OSTRELLE_NPM_DIR="${CMAKE_CURRENT_BINARY_DIR}/webplatform-npm")
set_tests_properties(tst_webplatform PROPERTIES TIMEOUT 900)
# It measures the browser engine, not the shell's code, and in a sanitizer build the libraries
# take longer than its 20 s to load and answer: the sanitizer pass leaves it out by this label.
set_tests_properties(tst_webplatform PROPERTIES LABELS engine)
