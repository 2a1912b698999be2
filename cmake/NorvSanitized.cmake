# NORV_SANITIZED: whether this build runs under a sanitizer, decided once from
# the compiler flags (the asan, tsan and fuzz presets set -fsanitize=...).
# What means nothing or cannot work under one tests it: the benchmarks, and the
# link check that the kit's library names every library it needs.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(NORV_SANITIZED ON)
else()
    set(NORV_SANITIZED OFF)
endif()
