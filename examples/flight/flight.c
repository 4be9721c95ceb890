/* The flight of a ball thrown from the ground, with air drag that grows with
 * the square of its speed: how far it flies, how high it climbs and how long
 * it stays in the air.
 *
 *   flight INPUT    reads the input file and prints one line of results
 *   flight -h       prints the heading of those lines
 *
 * The input file holds lines "NAME VALUE" (blank lines and lines starting
 * with "#" are skipped): angle (launch angle in degrees), drag (drag
 * coefficient per mass, in 1/m) and speed (launch speed in m/s). The result
 * line repeats the angle and drag as they were written, then the range in
 * m, the highest point in m and the time of flight in s.
 *
 * The equations of motion, dv/dt = -g y - drag |v| v, are integrated with the
 * classical fourth-order Runge-Kutta method in steps of 1 ms; the landing
 * point is interpolated between the last two steps. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HEADING "angle   drag   range_m height_m  time_s"
#define G 9.81
#define STEP 0.001
#define MAXTIME 1000.0

struct state { double x, y, vx, vy; };

static double drag;

static struct state slope(struct state s) {
  double speed = sqrt(s.vx * s.vx + s.vy * s.vy);
  struct state d = {s.vx, s.vy, -drag * speed * s.vx, -G - drag * speed * s.vy};
  return d;
}

static struct state along(struct state s, struct state d, double h) {
  struct state t = {s.x + h * d.x, s.y + h * d.y, s.vx + h * d.vx, s.vy + h * d.vy};
  return t;
}

static struct state rk4(struct state s, double h) {
  struct state k1 = slope(s);
  struct state k2 = slope(along(s, k1, h / 2));
  struct state k3 = slope(along(s, k2, h / 2));
  struct state k4 = slope(along(s, k3, h));
  struct state n = {
      s.x + h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x),
      s.y + h / 6 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y),
      s.vx + h / 6 * (k1.vx + 2 * k2.vx + 2 * k3.vx + k4.vx),
      s.vy + h / 6 * (k1.vy + 2 * k2.vy + 2 * k3.vy + k4.vy),
  };
  return n;
}

static int fail(const char* what, const char* name) {
  fprintf(stderr, "flight: %s%s\n", what, name);
  return 2;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "-h") == 0) {
    puts(HEADING);
    return 0;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: flight INPUT | flight -h\n");
    return 2;
  }
  FILE* input = fopen(argv[1], "r");
  if (input == NULL) return fail("cannot read ", argv[1]);

  char angleText[64] = "", dragText[64] = "", speedText[64] = "";
  char line[256];
  int number = 0;
  while (fgets(line, sizeof line, input) != NULL) {
    char name[64], value[64], rest[2];
    ++number;
    int words = sscanf(line, "%63s %63s %1s", name, value, rest);
    if (words <= 0 || name[0] == '#') continue;
    char* into = strcmp(name, "angle") == 0 ? angleText
               : strcmp(name, "drag") == 0  ? dragText
               : strcmp(name, "speed") == 0 ? speedText
                                            : NULL;
    if (into == NULL || words != 2) {
      fprintf(stderr, "flight: %s, line %d: expected \"angle\", \"drag\" or \"speed\" and one value\n", argv[1],
              number);
      return 2;
    }
    strcpy(into, value);
  }
  fclose(input);
  if (!*angleText) return fail("no angle in ", argv[1]);
  if (!*dragText) return fail("no drag in ", argv[1]);
  if (!*speedText) return fail("no speed in ", argv[1]);

  char* end;
  double angle = strtod(angleText, &end);
  if (*end || angle <= 0 || angle >= 90) return fail("the angle must lie between 0 and 90: ", angleText);
  drag = strtod(dragText, &end);
  if (*end || drag < 0) return fail("the drag cannot be negative: ", dragText);
  double speed = strtod(speedText, &end);
  if (*end || speed <= 0) return fail("the speed must be above 0: ", speedText);

  double rad = angle * acos(-1.0) / 180;
  struct state s = {0, 0, speed * cos(rad), speed * sin(rad)};
  double t = 0, height = 0;
  for (;;) {
    struct state n = rk4(s, STEP);
    if (n.y > height) height = n.y;
    if (n.y < 0) {
      double f = s.y / (s.y - n.y);
      printf("%5s %6s %9.2f %8.2f %7.2f\n", angleText, dragText, s.x + f * (n.x - s.x), height, t + f * STEP);
      return 0;
    }
    s = n;
    t += STEP;
    if (t > MAXTIME) return fail("the ball never lands", "");
  }
}
