/*
 * Holds the source of two scripts injected before the page's own. The first counts finished feed
 * handlings on a hidden window.__essai object. The second replaces animation frames and timers
 * with a clock the test moves. The second reads window.__essai, so it must be injected after the
 * first.
 */
#include "support/page_scripts.h"

namespace pagetest {

// A feed handling is finished once the macrotask queued after the fetch (error status or
// failure) or after the body's JSON settled has run: the page's promise callbacks, which are
// microtasks, have all run by then.
std::string instrumentation_script() {
  // The real setTimeout is bound before any page code runs, so a later replacement of
  // window.setTimeout cannot change the counting task. A fetch that rejects, or whose response is
  // not ok, counts once. An ok response counts only when its json() settles.
  return R"JS((function () {
  "use strict";
  var essai = { fond: 0, nomsAvant: Object.getOwnPropertyNames(window) };
  Object.defineProperty(window, "__essai", { value: essai });
  var tache = window.setTimeout.bind(window);
  function fini() { tache(function () { essai.fond++; }, 0); }
  // Sets essai[nom] one task from now: a feed handling that settled before the call has been
  // counted by then.
  essai.marquer = function (nom) { tache(function () { essai[nom] = true; }, 0); };
  var vraiFetch = window.fetch;
  if (typeof vraiFetch !== "function") return;
  window.fetch = function () {
    var promesse = vraiFetch.apply(window, arguments);
    promesse.then(function (reponse) { if (!reponse.ok) fini(); }, fini);
    return promesse;
  };
  var vraiJson = Response.prototype.json;
  Response.prototype.json = function () {
    var promesse = vraiJson.call(this);
    promesse.then(fini, fini);
    return promesse;
  };
})();)JS";
}

// avancer fires due timers in deadline order, moving the clock to each deadline first; with equal
// deadlines, the earlier-scheduled timer fires first. An interval is rescheduled before its
// callback runs. For example, setInterval(f, 100) followed by avancer(250) runs f at 100 and at
// 200, then leaves the clock at 250. images(n) runs n batches of frames; frames requested during a
// batch wait for the next one. It returns how many frames are still queued.
std::string virtual_time_script() {
  return R"JS((function () {
  "use strict";
  var images = [], minuteurs = [], maintenant = 0, suivant = 1;
  window.requestAnimationFrame = function (rappel) { images.push(rappel); return images.length; };
  function planifier(rappel, delai, periode) {
    var id = suivant++;
    minuteurs.push({ id: id, echeance: maintenant + Math.max(0, Number(delai) || 0),
                     periode: periode, rappel: rappel });
    return id;
  }
  window.setTimeout = function (rappel, delai) { return planifier(rappel, delai, 0); };
  window.setInterval = function (rappel, delai) {
    return planifier(rappel, delai, Math.max(1, Number(delai) || 0));
  };
  window.clearTimeout = window.clearInterval = function (id) {
    minuteurs = minuteurs.filter(function (m) { return m.id !== id; });
  };
  var essai = window.__essai;
  essai.images = function (n) {
    for (var i = 0; i < n; i++) {
      var lot = images;
      images = [];
      for (var j = 0; j < lot.length; j++) lot[j](performance.now());
    }
    return images.length;
  };
  essai.avancer = function (ms) {
    var fin = maintenant + ms;
    for (;;) {
      var prochain = null;
      for (var i = 0; i < minuteurs.length; i++) {
        var m = minuteurs[i];
        if (m.echeance <= fin && (!prochain || m.echeance < prochain.echeance)) prochain = m;
      }
      if (!prochain) break;
      maintenant = prochain.echeance;
      if (prochain.periode) {
        prochain.echeance += prochain.periode;
      } else {
        minuteurs = minuteurs.filter(function (m) { return m !== prochain; });
      }
      prochain.rappel();
    }
    maintenant = fin;
  };
  essai.minuteurs = function () { return minuteurs.length; };
})();)JS";
}

}  // namespace pagetest
