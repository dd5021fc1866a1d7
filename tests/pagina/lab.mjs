// Runs a script of this folder inside a network lab built for it (tests/lab/lab.sh): the
// script runs in the lab's computer namespace with the lab's facts in its environment, and
// the lab is removed however this process ends.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { DUVANTA_EXE } from "./webdriver.mjs";
import { RAIZ } from "./ayuda.mjs";

const aqui = dirname(fileURLToPath(import.meta.url));

// Why the lab cannot run here (the caller skips), or null; a missing program is an error.
export function faltaParaLab(programas = []) {
  // CTest reports this line as a skip (and CI fails on skips).
  if (process.getuid?.() !== 0) return "the network lab needs root (network namespaces); CI runs as root";
  for (const p of ["ip", "dnsmasq", "tcpdump", "python3", ...programas])
    if (spawnSync("sh", ["-c", `command -v ${p}`]).status !== 0) throw new Error(`${p} is missing (scripts/dependencias.sh installs it)`);
  return null;
}

// Builds lab `prefijo`+pid with the network-service stand-in (a link that gets its carrier
// back gets its default route back), runs `guion` inside it with DUVANTA_EXE and the LAB_*
// facts, and asserts that it ended with status 0. Answers its standard output.
export async function enLab(prefijo, guion, limiteMs) {
  const lab = join(RAIZ, "tests", "lab", "lab.sh");
  const id = prefijo + (process.pid % 100000);
  const guardia = spawn(lab, ["guardia", id], { stdio: ["pipe", "ignore", "inherit"] });
  try {
    const arriba = spawnSync(lab, ["arriba", id], { encoding: "utf8" });
    assert.equal(arriba.status, 0, arriba.stderr);
    const datos = Object.fromEntries(arriba.stdout.trim().split("\n").map((l) => l.split("=")));
    const servicio = spawnSync(lab, ["servicio", id], { encoding: "utf8" });
    assert.equal(servicio.status, 0, servicio.stderr);
    const hijo = spawnSync("ip", ["netns", "exec", datos.ns_pc, process.execPath, join(aqui, guion)], {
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
      timeout: limiteMs,
    });
    assert.equal(hijo.status, 0, `${hijo.stdout}\n${hijo.stderr}`);
    return hijo.stdout;
  } finally {
    guardia.stdin.end();
    await new Promise((r) => guardia.once("exit", r));
  }
}
