# The tests of pictures/ (included by tests/CMakeLists.txt).

# The picture codecs against independent readers (python3's zlib,
# ImageMagick, djpeg) and their recorded corpora.
kbvarno_tests(pictures_tests pictures varno_pictures)
if(TARGET pictures_tests)
  target_compile_definitions(pictures_tests PRIVATE KBVARNO_TEST_PICTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/pictures"
    KBVARNO_TEST_FONTCONFIG="${CMAKE_CURRENT_SOURCE_DIR}/fontconfig/fonts.conf")
endif()
