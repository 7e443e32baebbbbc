# Checked builds, each in a build folder of its own (scripts/test, scripts/fuzz):
#   VPQ_SANITIZE  everything with AddressSanitizer and UndefinedBehaviorSanitizer;
#                 the first report ends the program with a failure.
#   VPQ_FUZZ      also the libFuzzer targets of tests/fuzz (clang only); the code
#                 under test is then instrumented for coverage as well.
option(VPQ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VPQ_FUZZ "Build the libFuzzer targets in tests/fuzz (needs clang)" OFF)

if(VPQ_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VPQ_FUZZ needs clang (configure with CXX=clang++-14)")
endif()

if(VPQ_SANITIZE OR VPQ_FUZZ)
  set(VPQ_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${VPQ_SANITIZER_FLAGS})
  add_link_options(${VPQ_SANITIZER_FLAGS})
endif()

if(VPQ_FUZZ)
  # Coverage for libFuzzer's guidance in every object; only the fuzz targets
  # link libFuzzer's main().
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
