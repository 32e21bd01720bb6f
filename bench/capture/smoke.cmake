# Generates a tiny prototype of each shape and captures it once; fails on any
# error. The capture must hold every file of the prototype with its bytes
# (each is named somewhere, some only where a browser finds them: plugins in
# the document index, state pictures in page data, unquoted url(), inline
# names, entry pages) and nothing else (the two names of missing files must
# not become entries).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp)
set(ENV{TMPDIR} ${WORK}/tmp)
foreach(shape images scripts)
  execute_process(COMMAND ${GEN} ${WORK}/${shape} --shape ${shape} --pages 3 --megabytes 2 RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "capture-gen failed: ${rc}")
  endif()
  execute_process(COMMAND ${BENCH} --root ${WORK}/${shape} --verify ${WORK}/${shape}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${shape}: ${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "capture-bench on the ${shape} shape failed: ${rc} ${err}")
  endif()
  if(NOT out MATCHES "verify: missing=0 altered=0")
    message(FATAL_ERROR "the ${shape} capture is not the prototype")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
