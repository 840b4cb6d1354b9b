# A helper that saves a jar in a loop, killed by the test at random moments.
add_executable(cookiesaver ${CMAKE_CURRENT_SOURCE_DIR}/cookies/cookiesaver.cpp)
target_link_libraries(cookiesaver PRIVATE zelcookies Qt5::Widgets)
target_compile_definitions(${name} PRIVATE COOKIE_SAVER="$<TARGET_FILE:cookiesaver>")
add_dependencies(${name} cookiesaver)
