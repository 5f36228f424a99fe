# The tests of media/ (included by tests/CMakeLists.txt).

kbvarno_tests(media_tests media varno_media)
if(TARGET media_tests)
  # WAV files are checked with python3 and sox; the listening kit (our
  # speech beside espeak-ng's, with spectrograms) is left for a person.
  # Pictures: independent readers (python3, ImageMagick, netpbm) and the
  # reference renderers of scripts/setup.sh; both pictures of each
  # comparison are kept under screenshots/ for a person to look at.
  target_compile_definitions(media_tests PRIVATE KBVARNO_TEST_MEDIA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/media"
    KBVARNO_TEST_LISTENING="${CMAKE_BINARY_DIR}/listening"
    KBVARNO_TEST_SCREENSHOTS="${CMAKE_BINARY_DIR}/screenshots" KBVARNO_TEST_PEERS="${KBVARNO_OUT}/peers")
endif()
