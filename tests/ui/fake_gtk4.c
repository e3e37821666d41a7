/* Stands for GTK 4 in a process: a library whose soname is GTK 4's. The
 * GTK 3 dialogs must refuse to start beside it. */
int gtk_get_major_version(void) { return 4; }
