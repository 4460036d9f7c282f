# One build step of s3m2qrn_add_songs: converts SONG into OUTPUT, quietly when it works. When
# the conversion fails, the step fails with the converter's text, its hints (standard error)
# and its exit code, and no module
# is left behind: the old one is removed first and the new one is written under a temporary
# name, renamed only once complete.
#
# With QRNINFO, the song is first checked with `qrninfo --check --losses`: exit code 5 (the
# conversion changes the sound) fails the step with qrninfo's report.
#
#   cmake -DCONVERTER=exe -DSONG=a.s3m -DOUTPUT=a.qrn [-DMAXINSTR=n] [-DQRNINFO=exe]
#         -P s3m2qrnConvert.cmake
file(REMOVE ${OUTPUT} ${OUTPUT}.tmp)
set(options)
set(check_options)
if(DEFINED MAXINSTR)
  set(options -maxinstr ${MAXINSTR})
  set(check_options --maxinstr ${MAXINSTR})
endif()
if(DEFINED QRNINFO)
  execute_process(COMMAND ${QRNINFO} --check --losses ${check_options} ${SONG}
    OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE code)
  # Any other failure is the converter's to report, below.
  if(code EQUAL 5)
    message(NOTICE "${report}")
    message(FATAL_ERROR "converting ${SONG} changes the sound (qrninfo --check --losses)")
  endif()
endif()
execute_process(COMMAND ${CONVERTER} ${options} ${SONG} ${OUTPUT}.tmp
  OUTPUT_VARIABLE console ERROR_VARIABLE console RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(NOTICE "${console}")
  message(FATAL_ERROR "s3m2qrn failed on ${SONG} with exit code ${code}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
