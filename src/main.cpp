// The executable's entry.
namespace vk::app {
int run(int argc, char** argv);
}

int main(int argc, char** argv) { return vk::app::run(argc, argv); }
