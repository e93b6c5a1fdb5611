# Fails when a listed test's name carries the bytes of a parameter object ("8-byte object
# <...>"): such names change from build to build, so a test cannot be picked out by name.
# Run with -DCTEST=<ctest> -DBUILD_DIR=<build folder>.
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed: ${result}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*-byte object[^\n]*" unnamed "${listing}")
if(unnamed)
  list(JOIN unnamed "\n" text)
  message(FATAL_ERROR "Parameterised tests without a name generator:\n${text}")
endif()
