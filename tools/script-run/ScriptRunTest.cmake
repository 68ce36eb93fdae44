# script-run --parse on a good macro prints its tree; on a bad one its
# error, counted from 1, with status 1.
file(WRITE ${DIR}/good.qvs "Dim n : n = 1 + 2\r\nCommand cmdDown,n\r\n")
execute_process(COMMAND ${TOOL} --parse ${DIR}/good.qvs OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "(dim n)\n(let n (+ 1 2))\n(callstmt Command cmdDown n)\n")
  message(FATAL_ERROR "good macro: status ${rc}, output:\n${out}")
endif()
file(WRITE ${DIR}/bad.qvs "x = 1\n  Next\n")
execute_process(COMMAND ${TOOL} --parse ${DIR}/bad.qvs OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out MATCHES "bad.qvs:2:3: error 1055 \\(800A041F\\): Unexpected 'Next'")
  message(FATAL_ERROR "bad macro: status ${rc}, output:\n${out}")
endif()
# Run on the recording host: the host's calls and puts are printed.
file(WRITE ${DIR}/run.qvs "Command cmdDown,3\nStatusText=\"a\" & 1+2\nrecs.WriteToFile 1,\"f\",,,7\n")
execute_process(COMMAND ${TOOL} --typelib ${TYPELIB} ${DIR}/run.qvs OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Command(40,3)\nStatusText=a3\nrecs.WriteToFile(1,f,,,7)\n")
  message(FATAL_ERROR "run: status ${rc}, output:\n${out}")
endif()
# A .qvjs file runs as JScript on the same host; its own variables stay its
# own, and an error names its line.
file(WRITE ${DIR}/run.qvjs "var n = 3;\nCommand(cmdDown, n);\nStatusText = 'a' + (1 + 2);\nrecs.WriteToFile(1, 'f', undefined, undefined, 7);\n")
execute_process(COMMAND ${TOOL} --typelib ${TYPELIB} ${DIR}/run.qvjs OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Command(40,3)\nStatusText=a3\nrecs.WriteToFile(1,f,,,7)\n")
  message(FATAL_ERROR "run .qvjs: status ${rc}, output:\n${out}")
endif()
file(WRITE ${DIR}/bad.qvjs "var a = 1;\nvar b = (;\n")
execute_process(COMMAND ${TOOL} ${DIR}/bad.qvjs OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out MATCHES "bad.qvjs:2:1: error 800A03EA: ")
  message(FATAL_ERROR "bad .qvjs: status ${rc}, output:\n${out}")
endif()
