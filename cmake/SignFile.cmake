# Signs one file with Authenticode through osslsigncode, in place. Run by the
# build after linking loomstead.exe when a certificate is configured
# (cmake/Signing.cmake), and by the signing test on a copy.
#
#   cmake -DOSSLSIGNCODE=<tool> -DFILE=<exe> -DPKCS12=<file.p12> [-DPASSWORD_FILE=<file>]
#         [-DTIMESTAMP_URL=<url>] [-DDESCRIPTION=<text>] [-DINFO_URL=<url>] -P SignFile.cmake
#
# The password is read by osslsigncode from its file, so it never appears on a
# command line. The signed copy is written beside the file and moved over it
# only when signing succeeded: a failure leaves the unsigned file and fails
# the build.

foreach(required OSSLSIGNCODE FILE PKCS12)
    if(NOT ${required})
        message(FATAL_ERROR "SignFile.cmake: ${required} is not set")
    endif()
endforeach()
if(NOT EXISTS "${PKCS12}")
    message(FATAL_ERROR "Signing: the PKCS#12 file ${PKCS12} does not exist")
endif()

set(arguments sign -pkcs12 "${PKCS12}" -h sha256)
if(PASSWORD_FILE)
    if(NOT EXISTS "${PASSWORD_FILE}")
        message(FATAL_ERROR "Signing: the password file ${PASSWORD_FILE} does not exist")
    endif()
    list(APPEND arguments -readpass "${PASSWORD_FILE}")
endif()
if(DESCRIPTION)
    list(APPEND arguments -n "${DESCRIPTION}")
endif()
if(INFO_URL)
    list(APPEND arguments -i "${INFO_URL}")
endif()
if(TIMESTAMP_URL)
    # RFC 3161 time stamp, so the signature outlives the certificate.
    list(APPEND arguments -ts "${TIMESTAMP_URL}")
endif()

set(signed "${FILE}.signed")
file(REMOVE "${signed}")
execute_process(COMMAND "${OSSLSIGNCODE}" ${arguments} -in "${FILE}" -out "${signed}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "Signing ${FILE} failed (${result}):\n${output}")
endif()
file(RENAME "${signed}" "${FILE}")
message(STATUS "Signed ${FILE}")
