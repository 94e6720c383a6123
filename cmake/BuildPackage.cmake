# Builds the Windows Installer package from packaging/loomstead.wxs with wixl;
# run by the build (cmake/Package.cmake), and by the package tests for their
# second build number.
#
#   cmake -DWIXL= -DMSIBUILD= -DPYTHON= -DSOURCE=<loomstead.wxs> -DSUMMARY_TIME=<msi-summary-time.py>
#         -DEXE=<loomstead.exe> [-DLICENSE=<LICENSE.txt>] -DVERSION=<a.b.c.d> -DEPOCH=<seconds>
#         -DAPP_HOST=<host> -DUPGRADE_CODE=<guid> -DSTAGING=<folder> -DOUTPUT=<file.msi> -P BuildPackage.cmake
#
# The package is reproducible: the same inputs give the same bytes, in any
# folder. wixl reads its files relative to the folder it runs in (so no path
# of this machine goes in), takes each file's time for the cabinet (set to
# EPOCH here), and writes a random package code and the time it ran into the
# summary information, both replaced afterwards (msibuild, msi-summary-time.py).

foreach(required WIXL MSIBUILD PYTHON SOURCE SUMMARY_TIME EXE VERSION EPOCH APP_HOST UPGRADE_CODE STAGING OUTPUT)
    if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
        message(FATAL_ERROR "BuildPackage.cmake: ${required} is not set")
    endif()
endforeach()

set(upgrade_code ${UPGRADE_CODE})

# Windows Installer compares the first three fields of a product version
# only, so the build number moves up into the third: 1.0.0.N -> 1.0.N.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "BuildPackage.cmake: VERSION ${VERSION} is not a.b.c.d")
endif()
set(package_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_4}")

file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
file(COPY_FILE "${SOURCE}" "${STAGING}/loomstead.wxs")
file(COPY_FILE "${EXE}" "${STAGING}/loomstead.exe")
set(files loomstead.exe)
set(defines)
file(SHA256 "${EXE}" contents)
if(LICENSE)
    file(COPY_FILE "${LICENSE}" "${STAGING}/LICENSE.txt")
    list(APPEND files LICENSE.txt)
    list(APPEND defines -D License=LICENSE.txt)
    file(SHA256 "${LICENSE}" license_hash)
    string(APPEND contents " ${license_hash}")
else()
    list(APPEND defines -D License=)
endif()

# The installed size for the installed-programs list, in KiB.
set(bytes 0)
foreach(f IN LISTS files)
    file(SIZE "${STAGING}/${f}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR kib "(${bytes} + 1023) / 1024")

# Name-based codes: one product code per version (a major upgrade each), one
# package code per package contents.
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${package_version}" TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${VERSION} ${contents}" TYPE SHA1 UPPER)

execute_process(COMMAND touch -d "@${EPOCH}" ${files} WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
    message(FATAL_ERROR "BuildPackage.cmake: cannot set the files' time")
endif()

get_filename_component(name "${OUTPUT}" NAME)
execute_process(
    COMMAND "${WIXL}" --arch x64 -o "${name}"
            -D Version=${package_version} -D ProductCode=${product_code} -D PackageCode=${package_code}
            -D UpgradeCode=${upgrade_code} -D Exe=loomstead.exe ${defines} -D Size=${kib} -D AppHost=${APP_HOST}
            loomstead.wxs
    WORKING_DIRECTORY "${STAGING}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# wixl reports unknown attributes as GLib warnings and carries on: any
# warning is a package that is not what loomstead.wxs says.
if(NOT result EQUAL 0 OR output MATCHES "WARNING|CRITICAL")
    message(FATAL_ERROR "wixl failed (${result}):\n${output}")
endif()
execute_process(COMMAND "${MSIBUILD}" "${name}" -s Loomstead Tamberlyn "x64;1033" "{${package_code}}"
    WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${result}):\n${output}")
endif()
execute_process(COMMAND "${PYTHON}" "${SUMMARY_TIME}" "${name}" ${EPOCH}
    WORKING_DIRECTORY "${STAGING}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "setting the package's times failed (${result}):\n${output}")
endif()
file(RENAME "${STAGING}/${name}" "${OUTPUT}")
