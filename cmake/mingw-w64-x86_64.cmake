# Cross toolchain: Debian's MinGW-w64 for Windows x64, posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LOOMSTEAD_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LOOMSTEAD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOOMSTEAD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LOOMSTEAD_MINGW_PREFIX}-windres)
set(CMAKE_STRIP ${LOOMSTEAD_MINGW_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${LOOMSTEAD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# One file that imports only Windows system DLLs: no libstdc++, libgcc or
# libwinpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows binaries built here run through Wine (see scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
