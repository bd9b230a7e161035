// `expeditions game-service`: the game service for players on several machines.
#pragma once

int runGameService(int argc, char** argv);
