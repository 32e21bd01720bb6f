# Generates a tiny prototype and captures it once; fails on any error.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp)
set(ENV{TMPDIR} ${WORK}/tmp)
execute_process(COMMAND ${GEN} ${WORK}/proto --pages 3 --megabytes 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "capture-gen failed: ${rc}")
endif()
execute_process(COMMAND ${BENCH} --root ${WORK}/proto RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_QUIET)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "capture-bench failed: ${rc}")
endif()
# 3 pages: start, index, document index, 3 pages and 3 data files, 3 style
# sheets, 4 scripts, 1 shared image and 6 images per page (the style sheets'
# other pictures are named one folder off and answer 404: no entries).
if(NOT out MATCHES "files=35 ")
  message(FATAL_ERROR "unexpected file count")
endif()
file(REMOVE_RECURSE ${WORK})
