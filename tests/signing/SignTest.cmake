# The signing test (see CMakeLists.txt beside it). Fails with a message naming
# the first check that does not hold.

function(run)
    cmake_parse_arguments(R "MAY_FAIL" "RESULT;OUTPUT" "COMMAND" ${ARGN})
    execute_process(COMMAND ${R_COMMAND} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT R_MAY_FAIL AND NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${R_COMMAND}\n${output}")
    endif()
    if(R_RESULT)
        set(${R_RESULT} ${result} PARENT_SCOPE)
    endif()
    if(R_OUTPUT)
        set(${R_OUTPUT} "${output}" PARENT_SCOPE)
    endif()
endfunction()

# Passes when `file` carries a signature that verifies against the test's certificate.
function(expect_verified file)
    run(MAY_FAIL RESULT result OUTPUT output
        COMMAND ${OSSLSIGNCODE} verify -in ${file} -CAfile ${WORK}/cert.pem)
    if(NOT result EQUAL 0 OR NOT output MATCHES "Signature verification: ok")
        message(FATAL_ERROR "${file} does not verify (${result}):\n${output}")
    endif()
    if(NOT output MATCHES "CN=Loomstead test signing")
        message(FATAL_ERROR "${file} is not signed by the test's certificate:\n${output}")
    endif()
    if(NOT output MATCHES "SHA256")
        message(FATAL_ERROR "${file} is not signed with SHA-256:\n${output}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# ---- a throw-away code-signing certificate in a PKCS#12 file with a password ----
file(WRITE ${WORK}/password.txt "throw-away password\n")
run(COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${WORK}/key.pem -out ${WORK}/cert.pem -days 2
            -subj "/CN=Loomstead test signing" -addext "extendedKeyUsage=codeSigning")
run(COMMAND ${OPENSSL} pkcs12 -export -in ${WORK}/cert.pem -inkey ${WORK}/key.pem -out ${WORK}/test.p12
            -passout file:${WORK}/password.txt)

# ---- the sign step on a copy of loomstead.exe ----
file(COPY_FILE ${EXE} ${WORK}/loomstead.exe)
run(MAY_FAIL RESULT unsigned COMMAND ${OSSLSIGNCODE} verify -in ${WORK}/loomstead.exe -CAfile ${WORK}/cert.pem)
if(unsigned EQUAL 0)
    message(FATAL_ERROR "the unsigned executable verifies: the check cannot tell")
endif()

set(sign_step ${CMAKE_COMMAND} -DOSSLSIGNCODE=${OSSLSIGNCODE} -DFILE=${WORK}/loomstead.exe
    -DPKCS12=${WORK}/test.p12 -DDESCRIPTION=Loomstead -DINFO_URL=https://www.tamberlyn.com/)

# A wrong password fails the step and leaves the file as it was.
file(WRITE ${WORK}/wrong.txt "not the password\n")
file(SHA256 ${WORK}/loomstead.exe before)
run(MAY_FAIL RESULT wrong COMMAND ${sign_step} -DPASSWORD_FILE=${WORK}/wrong.txt -P ${SOURCE_DIR}/cmake/SignFile.cmake)
file(SHA256 ${WORK}/loomstead.exe after)
if(wrong EQUAL 0 OR NOT before STREQUAL after OR EXISTS ${WORK}/loomstead.exe.signed)
    message(FATAL_ERROR "signing with a wrong password did not fail cleanly (${wrong})")
endif()

run(COMMAND ${sign_step} -DPASSWORD_FILE=${WORK}/password.txt -P ${SOURCE_DIR}/cmake/SignFile.cmake)
expect_verified(${WORK}/loomstead.exe)
# Signing rewrites the header's checksum for the longer file.
if(PYTHON)
    run(COMMAND ${PYTHON} ${SOURCE_DIR}/scripts/pe-checksum.py ${WORK}/loomstead.exe)
endif()

# The carried WebView2Loader.dll lies in the signed file byte for byte, so its
# own Microsoft signature is untouched.
if(CARRIED_LOADER AND EXISTS ${CARRIED_LOADER})
    file(READ ${CARRIED_LOADER} loader HEX)
    foreach(file ${EXE} ${WORK}/loomstead.exe)
        file(READ ${file} exe HEX)
        string(FIND "${exe}" "${loader}" at)
        # An odd offset into the hex text would be a match across byte boundaries.
        if(at EQUAL -1 OR NOT at MATCHES "[02468]$")
            message(FATAL_ERROR "the carried loader's bytes are not found whole in ${file}")
        endif()
        list(APPEND offsets ${at})
    endforeach()
    list(GET offsets 0 unsigned_at)
    list(GET offsets 1 signed_at)
    if(NOT unsigned_at EQUAL signed_at)
        message(FATAL_ERROR "the carried loader moved when the executable was signed")
    endif()
endif()

# ---- the package: made from the signed executable, then signed itself ----
# The build makes the package from the linked file, which the sign step has
# already signed (cmake/Package.cmake); this does the same with the copy.
if(PACKAGE_SCRIPT AND MSIEXTRACT)
    set(package ${WORK}/loomstead-${VERSION}.msi)
    run(COMMAND ${CMAKE_COMMAND} -DWIXL=${WIXL} -DMSIBUILD=${MSIBUILD} -DPYTHON=${PYTHON}
                -DSOURCE=${SOURCE_DIR}/packaging/loomstead.wxs
                -DSUMMARY_TIME=${SOURCE_DIR}/packaging/msi-summary-time.py
                -DEXE=${WORK}/loomstead.exe -DVERSION=${VERSION} -DEPOCH=0 -DAPP_HOST=www.tamberlyn.com
                -DUPGRADE_CODE=${UPGRADE_CODE} -DSTAGING=${WORK}/package-staging -DOUTPUT=${package}
                -P ${PACKAGE_SCRIPT})
    run(MAY_FAIL RESULT unsigned_package COMMAND ${OSSLSIGNCODE} verify -in ${package} -CAfile ${WORK}/cert.pem)
    if(unsigned_package EQUAL 0)
        message(FATAL_ERROR "the unsigned package verifies: the check cannot tell")
    endif()
    run(COMMAND ${CMAKE_COMMAND} -DOSSLSIGNCODE=${OSSLSIGNCODE} -DFILE=${package} -DPKCS12=${WORK}/test.p12
                -DPASSWORD_FILE=${WORK}/password.txt -DDESCRIPTION=Loomstead -DINFO_URL=https://www.tamberlyn.com/
                -P ${SOURCE_DIR}/cmake/SignFile.cmake)
    expect_verified(${package})
    # What the package installs is the signed executable, byte for byte.
    file(MAKE_DIRECTORY ${WORK}/extracted)
    run(COMMAND ${MSIEXTRACT} -C ${WORK}/extracted ${package})
    file(GLOB_RECURSE installed ${WORK}/extracted/*loomstead.exe)
    list(LENGTH installed count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "the package holds ${count} loomstead.exe files: ${installed}")
    endif()
    file(SHA256 ${installed} inside)
    file(SHA256 ${WORK}/loomstead.exe signed_exe)
    if(NOT inside STREQUAL signed_exe)
        message(FATAL_ERROR "the executable in the package is not the signed one")
    endif()
    expect_verified(${installed})
else()
    message(STATUS "no package step (wixl or msiextract missing): the package is not signed here")
endif()

# ---- the build step: a program configured with the three settings is signed after linking ----
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/signing/project -B ${WORK}/project -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DLOOMSTEAD_SOURCE_DIR=${SOURCE_DIR}
            -DLOOMSTEAD_SIGN_PKCS12=${WORK}/test.p12 -DLOOMSTEAD_SIGN_PASSWORD_FILE=${WORK}/password.txt)
run(COMMAND ${CMAKE_COMMAND} --build ${WORK}/project)
expect_verified(${WORK}/project/probe.exe)
# Without a certificate the same project builds unsigned.
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/signing/project -B ${WORK}/unsigned -G Ninja
            -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DLOOMSTEAD_SOURCE_DIR=${SOURCE_DIR})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK}/unsigned)
run(MAY_FAIL RESULT plain COMMAND ${OSSLSIGNCODE} verify -in ${WORK}/unsigned/probe.exe -CAfile ${WORK}/cert.pem)
if(plain EQUAL 0)
    message(FATAL_ERROR "a build without LOOMSTEAD_SIGN_PKCS12 was signed")
endif()
message(STATUS "signing test passed")
