# Optional Authenticode signing of loomstead.exe after it is linked, with
# Debian's osslsigncode. Off unless a PKCS#12 file is given:
#
#   scripts/build.sh -DLOOMSTEAD_SIGN_PKCS12=/secure/release.p12 \
#       -DLOOMSTEAD_SIGN_PASSWORD_FILE=/secure/release.pass \
#       -DLOOMSTEAD_SIGN_TIMESTAMP_URL=http://timestamp.example.com
#
# Only the executable is signed; the WebView2Loader.dll it carries keeps
# Microsoft's signature, as its bytes are not changed.

set(LOOMSTEAD_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file (.p12/.pfx) with the code-signing certificate and key; empty: the build does not sign")
set(LOOMSTEAD_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File whose first line is the PKCS#12 file's password")
set(LOOMSTEAD_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signature; empty: none")

set(LOOMSTEAD_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SignFile.cmake)
set(LOOMSTEAD_SIGN_DESCRIPTION "Loomstead")
set(LOOMSTEAD_SIGN_INFO_URL "https://${LOOMSTEAD_APP_HOST}/")

# loomstead_sign_after_link(<target>)
function(loomstead_sign_after_link target)
    if(NOT LOOMSTEAD_SIGN_PKCS12)
        return()
    endif()
    find_program(LOOMSTEAD_OSSLSIGNCODE osslsigncode)
    if(NOT LOOMSTEAD_OSSLSIGNCODE)
        message(FATAL_ERROR "LOOMSTEAD_SIGN_PKCS12 is set but osslsigncode was not found (apt-get install osslsigncode)")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
                -DOSSLSIGNCODE=${LOOMSTEAD_OSSLSIGNCODE}
                -DFILE=$<TARGET_FILE:${target}>
                -DPKCS12=${LOOMSTEAD_SIGN_PKCS12}
                -DPASSWORD_FILE=${LOOMSTEAD_SIGN_PASSWORD_FILE}
                -DTIMESTAMP_URL=${LOOMSTEAD_SIGN_TIMESTAMP_URL}
                -DDESCRIPTION=${LOOMSTEAD_SIGN_DESCRIPTION}
                -DINFO_URL=${LOOMSTEAD_SIGN_INFO_URL}
                -P ${LOOMSTEAD_SIGN_SCRIPT}
        COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
        VERBATIM)
endfunction()
