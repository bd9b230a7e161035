#pragma once

// `expeditions play [PERSONA]`: one game against a computer persona in a window.
int runPlay(int argc, char** argv);
