# The two Windows Installer packages, loomstead-<version>-user.msi (per user)
# and loomstead-<version>-machine.msi (per machine), built beside
# loomstead.exe with Debian's wixl (msitools) from packaging/loomstead.wxs
# (target loomstead_package, part of the default build). Without wixl,
# msibuild or python3 the build makes no package and says so. Signed like
# the executable when a certificate is configured; the executable inside is
# then the signed one, since the package is made from the linked, signed file.

find_program(LOOMSTEAD_WIXL wixl)
find_program(LOOMSTEAD_MSIBUILD msibuild)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(LOOMSTEAD_PACKAGE "" CACHE INTERNAL "The package file the build makes; empty: none")
if(NOT LOOMSTEAD_WIXL OR NOT LOOMSTEAD_MSIBUILD OR NOT Python3_Interpreter_FOUND)
    message(WARNING "wixl, msibuild or python3 not found: no MSI package is built "
                    "(apt-get install wixl msitools python3)")
    return()
endif()

# Fixed for the product's whole life: it is how Windows Installer knows that
# two packages are versions of one product. One per scope, so that a
# per-user and a per-machine install never replace each other.
set(LOOMSTEAD_UPGRADE_CODE 6F0C3A5E-2B7D-4C1E-9A84-3D5B7E21C0F4)
set(LOOMSTEAD_MACHINE_UPGRADE_CODE 66A14984-B468-4D7B-A57D-1C8DF4977E68)
set(LOOMSTEAD_HELP_LINK "https://${LOOMSTEAD_APP_HOST}/ls/help/" CACHE STRING
    "The installed-programs entry's help link")
set(LOOMSTEAD_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/BuildPackage.cmake CACHE INTERNAL "")
file(GLOB loomstead_icon_images ${PROJECT_SOURCE_DIR}/main/icon/loomstead-*.png)
set(LOOMSTEAD_PACKAGE_SOURCES ${PROJECT_SOURCE_DIR}/packaging/loomstead.wxs
    ${PROJECT_SOURCE_DIR}/packaging/msi-summary-time.py ${PROJECT_SOURCE_DIR}/packaging/make-ico.py
    ${loomstead_icon_images} ${LOOMSTEAD_PACKAGE_SCRIPT} CACHE INTERNAL "")
set(LOOMSTEAD_PACKAGE ${CMAKE_BINARY_DIR}/loomstead-${LOOMSTEAD_FILE_VERSION}-user.msi CACHE INTERNAL "" FORCE)
set(LOOMSTEAD_MACHINE_PACKAGE ${CMAKE_BINARY_DIR}/loomstead-${LOOMSTEAD_FILE_VERSION}-machine.msi
    CACHE INTERNAL "" FORCE)

# loomstead_package_command(<output> <version> <staging> <scope>): the
# command that makes the package of the scope (user or machine) of
# loomstead.exe with the given four-part version.
function(loomstead_package_command output version staging scope)
    loomstead_package_settings(settings ${version} ${scope})
    set(definitions)
    foreach(setting IN LISTS settings)
        list(APPEND definitions -D${setting})
    endforeach()
    set(LOOMSTEAD_PACKAGE_COMMAND ${CMAKE_COMMAND} ${definitions} -DEXE=$<TARGET_FILE:loomstead>
        -DSTAGING=${staging} -DOUTPUT=${output} -P ${LOOMSTEAD_PACKAGE_SCRIPT} PARENT_SCOPE)
endfunction()

# loomstead_package_settings(<variable> <version> <scope>): the settings
# (NAME=VALUE) of BuildPackage.cmake for the package of the scope, all but
# the executable, the staging folder and the output.
function(loomstead_package_settings variable version scope)
    if(scope STREQUAL "machine")
        set(upgrade_code ${LOOMSTEAD_MACHINE_UPGRADE_CODE})
    else()
        set(upgrade_code ${LOOMSTEAD_UPGRADE_CODE})
    endif()
    set(license)
    # Only a build that carries Microsoft's loader installs its licence.
    get_target_property(carried webviewloader_carried_file INTERFACE_COMPILE_DEFINITIONS)
    if(carried AND LOOMSTEAD_WEBVIEW2_LOADER_LICENSE_FILE)
        set(license LICENSE=${LOOMSTEAD_WEBVIEW2_LOADER_LICENSE_FILE})
    endif()
    set(${variable}
        WIXL=${LOOMSTEAD_WIXL} MSIBUILD=${LOOMSTEAD_MSIBUILD} PYTHON=${Python3_EXECUTABLE}
        SOURCE=${PROJECT_SOURCE_DIR}/packaging/loomstead.wxs
        SUMMARY_TIME=${PROJECT_SOURCE_DIR}/packaging/msi-summary-time.py
        ${license} UPGRADE_CODE=${upgrade_code} SCOPE=${scope}
        VERSION=${version} EPOCH=${LOOMSTEAD_SOURCE_DATE_EPOCH} APP_HOST=${LOOMSTEAD_APP_HOST}
        HELP_LINK=${LOOMSTEAD_HELP_LINK} ICON_DIR=${PROJECT_SOURCE_DIR}/main/icon PARENT_SCOPE)
endfunction()

set(loomstead_packages)
foreach(scope user machine)
    if(scope STREQUAL "machine")
        set(package ${LOOMSTEAD_MACHINE_PACKAGE})
    else()
        set(package ${LOOMSTEAD_PACKAGE})
    endif()
    loomstead_package_command(${package} ${LOOMSTEAD_FILE_VERSION} ${CMAKE_BINARY_DIR}/package-staging-${scope} ${scope})
    set(sign_package)
    if(LOOMSTEAD_SIGN_PKCS12)
        set(sign_package COMMAND ${CMAKE_COMMAND}
            -DOSSLSIGNCODE=${LOOMSTEAD_OSSLSIGNCODE} -DFILE=${package}
            -DPKCS12=${LOOMSTEAD_SIGN_PKCS12} -DPASSWORD_FILE=${LOOMSTEAD_SIGN_PASSWORD_FILE}
            -DTIMESTAMP_URL=${LOOMSTEAD_SIGN_TIMESTAMP_URL} -DDESCRIPTION=${LOOMSTEAD_SIGN_DESCRIPTION}
            -DINFO_URL=${LOOMSTEAD_SIGN_INFO_URL} -P ${LOOMSTEAD_SIGN_SCRIPT})
    endif()
    get_filename_component(package_name ${package} NAME)
    add_custom_command(OUTPUT ${package}
        COMMAND ${LOOMSTEAD_PACKAGE_COMMAND}
        ${sign_package}
        DEPENDS loomstead ${LOOMSTEAD_PACKAGE_SOURCES}
        COMMENT "Building the Windows Installer package ${package_name}"
        VERBATIM)
    list(APPEND loomstead_packages ${package})

    # The same package, made again from another executable (a release's,
    # signed): cmake -DEXE=<exe> -DSTAGING=<folder> -DOUTPUT=<msi> -P
    # package-rebuild-<scope>.cmake (scripts/check-release.sh).
    loomstead_package_settings(settings ${LOOMSTEAD_FILE_VERSION} ${scope})
    set(rebuild "# Written by the build (cmake/Package.cmake): the ${scope} package's settings.\n")
    foreach(setting IN LISTS settings)
        string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${setting}")
        string(APPEND rebuild "set(${CMAKE_MATCH_1} [==[${CMAKE_MATCH_2}]==])\n")
    endforeach()
    string(APPEND rebuild "include([==[${LOOMSTEAD_PACKAGE_SCRIPT}]==])\n")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package-rebuild-${scope}.cmake CONTENT "${rebuild}")
endforeach()

# Beside the packages: a winget manifest for each (packaging/winget-manifest.py,
# from the package's own tables and bytes, so after any signing), and the
# bill of materials of the build (packaging/sbom.py).
set(LOOMSTEAD_RELEASE_URL "" CACHE STRING
    "Where a release publishes its packages, ending in / (empty: https://<app host>/ls/releases/<version>/)")
set(release_url "${LOOMSTEAD_RELEASE_URL}")
if(release_url STREQUAL "")
    set(release_url "https://${LOOMSTEAD_APP_HOST}/ls/releases/${PROJECT_VERSION}/")
endif()
set(LOOMSTEAD_WINGET_MANIFESTS "" CACHE INTERNAL "")
foreach(package IN LISTS loomstead_packages)
    string(REGEX REPLACE "\\.msi$" ".winget.yaml" manifest "${package}")
    get_filename_component(manifest_name ${manifest} NAME)
    add_custom_command(OUTPUT ${manifest}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/winget-manifest.py ${package} ${manifest}
                --url ${release_url} --changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DEPENDS ${package} ${PROJECT_SOURCE_DIR}/packaging/winget-manifest.py ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        COMMENT "Writing the winget manifest ${manifest_name}"
        VERBATIM)
    list(APPEND LOOMSTEAD_WINGET_MANIFESTS ${manifest})
endforeach()
set(LOOMSTEAD_WINGET_MANIFESTS ${LOOMSTEAD_WINGET_MANIFESTS} CACHE INTERNAL "")

# The toolchain that made the executable: the compiler, binutils' linker and
# resource compiler, the MinGW-w64 headers and libraries, CMake, and wixl.
get_filename_component(compiler_name ${CMAKE_CXX_COMPILER} NAME)
get_filename_component(linker_name ${CMAKE_LINKER} NAME)
get_filename_component(rc_name ${CMAKE_RC_COMPILER} NAME)
set(mingw_version "")
foreach(part MAJOR MINOR BUGFIX)
    file(STRINGS ${CMAKE_FIND_ROOT_PATH}/include/_mingw_mac.h line REGEX "^#define __MINGW64_VERSION_${part} +[0-9]+")
    string(REGEX MATCH "[0-9]+$" number "${line}")
    list(APPEND mingw_version "${number}")
endforeach()
list(JOIN mingw_version "." mingw_version)
# Debian's MinGW GCC says 12.0.0 in its version macros whatever its release;
# where the tools came from Debian packages, their versions say exactly.
set(debian_tools)
find_program(LOOMSTEAD_DPKG_QUERY dpkg-query)
if(LOOMSTEAD_DPKG_QUERY)
    foreach(debian_package gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
            mingw-w64-x86-64-dev wixl msitools)
        execute_process(COMMAND ${LOOMSTEAD_DPKG_QUERY} -W -f=\${Version} ${debian_package}
            OUTPUT_VARIABLE debian_version RESULT_VARIABLE debian_result ERROR_QUIET)
        if(debian_result EQUAL 0 AND NOT debian_version STREQUAL "")
            list(APPEND debian_tools "--tool=Debian package ${debian_package}=${debian_version}")
        endif()
    endforeach()
endif()
set(LOOMSTEAD_SBOM ${CMAKE_BINARY_DIR}/loomstead-${LOOMSTEAD_FILE_VERSION}.spdx.json CACHE INTERNAL "" FORCE)
set(loader_args)
get_target_property(carried webviewloader_carried_file INTERFACE_COMPILE_DEFINITIONS)
if(carried AND LOOMSTEAD_WEBVIEW2_LOADER_LICENSE_FILE)
    set(loader_args --loader ${LOOMSTEAD_WEBVIEW2_LOADER} --loader-version 1.0.992.28
        --loader-license ${LOOMSTEAD_WEBVIEW2_LOADER_LICENSE_FILE})
endif()
add_custom_command(OUTPUT ${LOOMSTEAD_SBOM}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/sbom.py ${LOOMSTEAD_SBOM}
            --exe $<TARGET_FILE:loomstead> --version ${LOOMSTEAD_FILE_VERSION} --epoch ${LOOMSTEAD_SOURCE_DATE_EPOCH}
            ${loader_args}
            "--tool=GCC ${compiler_name}=${CMAKE_CXX_COMPILER_VERSION}"
            "--tool=MinGW-w64 headers and CRT=${mingw_version}"
            "--tool=CMake=${CMAKE_VERSION}"
            "--tool-command=GNU Binutils ${linker_name}=${CMAKE_LINKER}"
            "--tool-command=GNU Binutils ${rc_name}=${CMAKE_RC_COMPILER}"
            "--tool-command=wixl (msitools)=${LOOMSTEAD_WIXL}"
            ${debian_tools}
    DEPENDS loomstead ${PROJECT_SOURCE_DIR}/packaging/sbom.py
    COMMENT "Writing the bill of materials loomstead-${LOOMSTEAD_FILE_VERSION}.spdx.json"
    VERBATIM)

add_custom_target(loomstead_package ALL DEPENDS ${loomstead_packages} ${LOOMSTEAD_WINGET_MANIFESTS} ${LOOMSTEAD_SBOM})
