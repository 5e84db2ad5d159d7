# Cross build for 64-bit Windows with mingw-w64. The posix-threads compiler is the one
# whose standard library has std::thread and std::mutex; programs link statically so
# that they run under Wine without the compiler's DLLs. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
# Every function and object in a COMDAT section of its own, which the linker's
# --gc-sections can drop when nothing refers to it (see the script).
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/mingw-comdat-compile)
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/mingw-comdat-compile)

# UPDATER_WINDOWS_DEPS: the prefix of the cross-built libraries (scripts/windows-deps),
# searched like the compiler's own folder.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix} ${UPDATER_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Wine shows the host's root folder as drive Z:, so host paths that tests are given
# (where a helper program was built) get it in front.
set(UPDATER_EMULATOR_HOST_ROOT Z:)
