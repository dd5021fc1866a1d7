// Faults during a session of the real program in the network lab, one after another on one
// run: the second link dropping, a new lease, silent name servers, a suspend, a second copy,
// the elevated step and the program killed. A capture on the main link runs throughout.
import { test } from "node:test";
import { faltaParaExtremo } from "./webdriver.mjs";
import { enLab, faltaParaLab } from "./lab.mjs";

const falta = faltaParaExtremo();
if (falta) throw new Error(falta);

test("in the network lab: a session survives each fault, and nothing leaves by the main link", async (t) => {
  const sinLab = faltaParaLab(["firefox-esr"]);
  if (sinLab) {
    console.log(`SALTADO: ${sinLab}`);
    return t.skip(sinLab);
  }
  console.log(await enLab("ave", "averias_lab.mjs", 480000));
});
