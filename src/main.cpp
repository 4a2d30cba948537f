#include "app/app.hpp"

int main(int argc, char** argv) {
  return tollbrook::app::run(argc, argv);
}
