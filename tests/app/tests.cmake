# The tests of app/ (included by tests/CMakeLists.txt).

kbvarno_tests(app_tests app varno_bundle)

# Start-up cases driven from the shell (signals, linOS/, KBGUI_PATH, blocks
# from an independent encoder, packer errors).
foreach(_case bloc_absent bloc_tronque bloc_independant bloc_sans_sceau bloc_sans_principal service_signaux sigint_autre
              linos_absent kbgui_path linos_du_dossier_courant linos_etranger depuis_autre_dossier packer_erreurs packer_trop_gros sans_symboles
              bloc_hors_projet memoire_insuffisante memoire_demarrage packer_memoire message_nul sigsegv_sortie tls_config_invalide
              sans_affichage limite_taille_fichier sortie_refusee fichier_non_ferme fin_sur_signal)
  add_test(NAME app/startup/${_case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/startup_test.sh ${KBVARNO_OUT} ${_case})
  # A bound for hangs only: some cases start python3 several times, which
  # takes seconds each on a loaded machine.
  set_tests_properties(app/startup/${_case} PROPERTIES TIMEOUT 300)
endforeach()

# One-bit changes of a packed program's block: one bit in three here (every
# byte reached); `bundle_flips.sh BUILD 1` tries them all.
add_test(NAME app/bloc_endommage COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/bundle_flips.sh ${KBVARNO_OUT} 3)
set_tests_properties(app/bloc_endommage PROPERTIES TIMEOUT 300)

# The X server goes away under a running program (an Xvfb of its own,
# killed by the test).
add_test(NAME app/display_lost COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/display_lost_test.sh ${KBVARNO_OUT})
set_tests_properties(app/display_lost PROPERTIES TIMEOUT 120)

# The runtime as a shared library, driven from a C host through the
# embedding API (packed with --type bibliotheque).
add_executable(embed_host app/embed_host.c)
target_include_directories(embed_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(embed_host PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
add_dependencies(embed_host kbvarno_shared kbvarnogen)
foreach(_case appels echec_init sans_bloc linos)
  add_test(NAME app/embed/${_case}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/embed_test.sh ${KBVARNO_OUT} $<TARGET_FILE:embed_host> ${_case})
  set_tests_properties(app/embed/${_case} PROPERTIES TIMEOUT 300)
endforeach()
