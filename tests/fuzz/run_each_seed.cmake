# Runs a libFuzzer target once over every file of a folder (cmake -P, from
# tests/fuzz/CMakeLists.txt): -DFUZZER=<target> -DSEEDS=<folder>.
file(GLOB seeds ${SEEDS}/*)
if(NOT seeds)
    message(FATAL_ERROR "no seeds in ${SEEDS}")
endif()
execute_process(COMMAND ${FUZZER} -rss_limit_mb=2048 -timeout=60 ${seeds} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed on a seed in ${SEEDS}: ${status}")
endif()
