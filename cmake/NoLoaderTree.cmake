# Configures (once) and builds one target of a second tree of the project
# without the carried WebView2 loader; run by tests/e2e's e2e_no_loader_tree.
#   cmake -DSOURCE= -DBINARY= -DGENERATOR= -DMAKE_PROGRAM= -DTOOLCHAIN= -DBUILD_TYPE=
#         -DGTEST_SOURCE= -DAPP_HOST= -DDOWNLOAD_HOST= -DTARGET= -P NoLoaderTree.cmake
# Once configured, the build step itself configures again when a CMakeLists
# changes; the settings are passed again only when they differ from last time.

set(settings
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
    -DLOOMSTEAD_GTEST_SOURCE=${GTEST_SOURCE}
    -DLOOMSTEAD_APP_HOST=${APP_HOST}
    -DLOOMSTEAD_DOWNLOAD_HOST=${DOWNLOAD_HOST}
    # No file: the build carries no loader, as in a clone with nothing beside it.
    -DLOOMSTEAD_WEBVIEW2_LOADER=
    -DBUILD_TESTING=ON)
string(REPLACE ";" "\n" wanted "${settings}")
set(stamp ${BINARY}/no-loader-settings.txt)
set(last "")
if(EXISTS ${stamp})
    file(READ ${stamp} last)
endif()
if(NOT EXISTS ${BINARY}/CMakeCache.txt OR NOT last STREQUAL wanted)
    # Quiet unless it fails: its warning about the missing file is the point.
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR} ${settings}
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE configured)
    if(NOT configured EQUAL 0)
        message(FATAL_ERROR "configuring ${BINARY} failed:\n${out}")
    endif()
    file(WRITE ${stamp} "${wanted}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ${TARGET} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "building ${TARGET} in ${BINARY} failed")
endif()
