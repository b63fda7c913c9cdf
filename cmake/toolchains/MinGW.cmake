# Shared part of the Windows cross builds (MinGW-w64, the posix thread
# model, which std::thread and std::mutex need). The including file sets
# ORVAN_MINGW_TRIPLET and ORVAN_MINGW_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ORVAN_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${ORVAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVAN_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs and the DLLs carry the compiler's run-time (libgcc,
# libstdc++, winpthread) inside, so a till needs nothing beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# The Windows tests run under Wine.
find_program(ORVAN_WINE NAMES wine)
if(ORVAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVAN_WINE})
endif()
