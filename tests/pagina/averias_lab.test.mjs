// Faults during a session of the real program in the network lab, one after another on one
// run: the second link dropping, a new lease, silent name servers, a suspend, a second copy,
// the elevated step and the program killed. A capture on the main link runs throughout.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { faltaParaExtremo, DUVANTA_EXE } from "./webdriver.mjs";
import { RAIZ } from "./ayuda.mjs";

const aqui = dirname(fileURLToPath(import.meta.url));
const falta = faltaParaExtremo();
if (falta) throw new Error(falta);

test("in the network lab: a session survives each fault, and nothing leaves by the main link", async (t) => {
  if (process.getuid?.() !== 0) {
    console.log("SALTADO: the network lab needs root (network namespaces); CI runs as root");
    return t.skip("needs root");
  }
  for (const p of ["ip", "dnsmasq", "tcpdump", "python3", "firefox-esr"])
    if (spawnSync("sh", ["-c", `command -v ${p}`]).status !== 0) throw new Error(`${p} is missing (scripts/dependencias.sh installs it)`);
  const lab = join(RAIZ, "tests", "lab", "lab.sh");
  const id = "ave" + (process.pid % 100000);
  // The guard removes the lab when this process ends, however it ends.
  const guardia = spawn(lab, ["guardia", id], { stdio: ["pipe", "ignore", "inherit"] });
  try {
    const arriba = spawnSync(lab, ["arriba", id], { encoding: "utf8" });
    assert.equal(arriba.status, 0, arriba.stderr);
    const datos = Object.fromEntries(arriba.stdout.trim().split("\n").map((l) => l.split("=")));
    // A link that gets its carrier back gets its default route back, as from a network service.
    const servicio = spawnSync(lab, ["servicio", id], { encoding: "utf8" });
    assert.equal(servicio.status, 0, servicio.stderr);
    const hijo = spawnSync("ip", ["netns", "exec", datos.ns_pc, process.execPath, join(aqui, "averias_lab.mjs")], {
      encoding: "utf8",
      env: {
        ...process.env,
        DUVANTA_EXE,
        LAB_NS: datos.ns_pc,
        LAB_RED: datos.ns_internet,
        LAB_CARPETA: datos.carpeta,
        LAB_WEB: datos.web,
        LAB_SEGUNDA_IP: datos.segunda_ip,
        LAB_SEGUNDA_GW: datos.segunda_gw,
      },
      timeout: 480000,
    });
    console.log(hijo.stdout);
    assert.equal(hijo.status, 0, `${hijo.stdout}\n${hijo.stderr}`);
  } finally {
    guardia.stdin.end();
    await new Promise((r) => guardia.once("exit", r));
  }
});
