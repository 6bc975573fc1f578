// Ombelune Desktop: behaviour of the startup page.
// The shell reaches this page only through the four hooks defined at the very end
// (etape, pret, erreur, fermeture); everything else stays private to this function.
(function () {
  "use strict";

  var CLE_FOND = "ombelune.demarrage";
  var PREFIXE_IMAGE = "data:image/webp;base64,";
  var URL_FOND = "https://telechargement.ombelune.fr/telecharger/desktop/demarrage.json";
  var DELAI_RESEAU = 8000;

  var PREMIER_CHANGEMENT = 1300;
  var INTERVALLE_CAPACITE = 2600;
  var DUREE_FONDU = 450;
  var DELAI_SORTIE = 120;

  var FENETRE = 14;
  var PLAFOND = 95;
  var PALIER_DEPART = 6;
  var PAS_INCONNU = 6;
  var RATTRAPAGE = 0.12;
  var PAS_MINIMUM = 0.25;
  var DERIVE = 0.006;

  // Exact French step texts the backend sends: level reached, English and Arabic labels.
  var ETAPES = {
    "Préparation…": {
      niveau: 14, en: "Preparing…", ar: "جارٍ التحضير…"
    },
    "Préparation de la base de données (première ouverture)…": {
      niveau: 20, en: "Preparing the database (first launch)…", ar: "تحضير قاعدة البيانات (التشغيل الأول)…"
    },
    "Démarrage de la base de données…": {
      niveau: 38, en: "Starting the database…", ar: "تشغيل قاعدة البيانات…"
    },
    "Création de votre base de données…": {
      niveau: 52, en: "Creating your database…", ar: "إنشاء قاعدة بياناتك…"
    },
    "Sauvegarde avant mise à jour…": {
      niveau: 48, en: "Backing up before the update…", ar: "نسخة احتياطية قبل التحديث…"
    },
    "Mise à jour de la base de données…": {
      niveau: 62, en: "Updating the database…", ar: "تحديث قاعدة البيانات…"
    },
    "Création des tables…": {
      niveau: 62, en: "Creating the tables…", ar: "إنشاء الجداول…"
    },
    "Connexion au serveur…": {
      niveau: 45, en: "Connecting to the server…", ar: "الاتصال بالخادم…"
    },
    "Démarrage d'Ombelune…": {
      niveau: 78, en: "Starting Ombelune…", ar: "تشغيل Ombelune…"
    }
  };

  // The rotating feature line; its keys are also the languages the page supports.
  var CAPACITES = {
    fr: [
      "Facturation et gestion commerciale",
      "Stocks, achats et fournisseurs",
      "Comptabilité et suivi financier",
      "Ressources humaines et paie",
      "Tableaux de bord et analyse de votre activité"
    ],
    en: [
      "Invoicing and sales management",
      "Stock, purchasing and suppliers",
      "Accounting and financial tracking",
      "Human resources and payroll",
      "Dashboards and business analytics"
    ],
    ar: [
      "الفوترة والتسيير التجاري",
      "المخزون والمشتريات والموردون",
      "المحاسبة والمتابعة المالية",
      "الموارد البشرية والأجور",
      "لوحات القيادة وتحليل نشاطك"
    ]
  };

  // Translations of the document's texts, by data-t key; French is the document itself.
  var TEXTES = {
    en: {
      accroche: "Your business, simplified and centralised.",
      demarrage: "Starting…",
      premiere: "The first launch prepares the database: a few seconds.",
      titre_erreur: "Ombelune could not start",
      conseil: "Close and reopen Ombelune Desktop. If the problem persists, send the log to support: your data is not affected.",
      fermeture: "Closing: saving and stopping the database…"
    },
    ar: {
      accroche: "تسييرك، مبسَّط وموحَّد.",
      demarrage: "جارٍ التشغيل…",
      premiere: "يُحضِّر التشغيل الأول قاعدة البيانات: بضع ثوانٍ.",
      titre_erreur: "تعذّر تشغيل Ombelune",
      conseil: "أغلق Ombelune Desktop ثم أعد فتحه. إذا استمرت المشكلة فأرسل السجل إلى الدعم: بياناتك لم تتأثر.",
      fermeture: "الإغلاق: حفظ وإيقاف قاعدة البيانات…"
    }
  };

  // Step texts come from outside: "constructor" must not find Object.prototype's.
  function possede(objet, cle) {
    return Object.prototype.hasOwnProperty.call(objet, cle);
  }

  function $(id) {
    return document.getElementById(id);
  }

  var racine = document.documentElement;
  var elFond = $("fond");
  var elLogo = $("logo");
  var elCadre = document.querySelector(".logo-cadre");
  var elLogoTexte = $("logo-texte");
  var elNomSecours = $("nom-secours");
  var elCapacite = $("capacite");
  var elEtape = $("etape");
  var elPourcent = $("pourcent");
  var elBarre = $("barre");
  var elRemplissage = $("remplissage");
  var elPremiere = $("premiere");
  var elMessage = $("message");
  var elVersion = $("version");
  var sections = [$("connexion"), $("erreur"), $("fermeture")];

  var langue = "fr";
  var liste = [];
  var rang = -1;
  var minuteur = null;
  var premierChangement = null;
  var animations = true;
  var affiche = 0;
  var palier = PALIER_DEPART;
  var fini = false;

  // ---- Background picture ----

  function imageValide(valeur) {
    return typeof valeur === "string" && valeur.indexOf(PREFIXE_IMAGE) === 0;
  }

  function montrerFond(image) {
    elFond.onerror = function () {
      elFond.hidden = true;
    };
    elFond.src = image;
    elFond.hidden = false;
  }

  function cacherFond() {
    elFond.hidden = true;
  }

  function lireFond() {
    try {
      var texte = window.localStorage.getItem(CLE_FOND);
      return texte === null ? null : JSON.parse(texte);
    } catch (e) {
      return null;
    }
  }

  function traiterReponse(reponse) {
    if (!reponse || typeof reponse !== "object" || typeof reponse.jeton !== "string") {
      return;
    }
    if (reponse.jeton === "") {
      try {
        window.localStorage.removeItem(CLE_FOND);
      } catch (e) {
        return;
      }
      cacherFond();
      return;
    }
    if (imageValide(reponse.image)) {
      montrerFond(reponse.image);
      try {
        window.localStorage.setItem(CLE_FOND,
          JSON.stringify({ jeton: reponse.jeton, image: reponse.image }));
      } catch (e) {
        // Storage full or refused: the picture still shows for this run.
      }
    }
  }

  function demanderFond(enregistre) {
    if (typeof window.fetch !== "function") {
      return;
    }
    var options = { cache: "no-store", credentials: "omit" };
    if (typeof window.AbortController === "function") {
      var controleur = new AbortController();
      setTimeout(function () {
        controleur.abort();
      }, DELAI_RESEAU);
      options.signal = controleur.signal;
    }
    var jeton = enregistre && typeof enregistre.jeton === "string" ? enregistre.jeton : "";
    window.fetch(URL_FOND + "?jeton=" + encodeURIComponent(jeton), options)
      .then(function (reponse) {
        return reponse.ok ? reponse.json() : null;
      })
      .then(traiterReponse)
      .catch(function () {
        // Offline, slow or a bad answer: keep what is shown.
      });
  }

  // ---- Logos ----

  function cacherCadre() {
    elCadre.hidden = true;
  }

  function nomEnTexte() {
    elLogoTexte.hidden = true;
    elNomSecours.hidden = false;
  }

  function surveillerImage(image, repli) {
    image.addEventListener("error", repli);
    // It may have failed before this script ran.
    if (image.complete && image.naturalWidth === 0) {
      repli();
    }
  }

  // ---- Language ----

  function choisirLangue(globale) {
    var choix = typeof globale.langue === "string" ? globale.langue : "";
    if (!choix) {
      choix = (window.navigator && window.navigator.language) || "";
    }
    if (!choix) {
      choix = "fr";
    }
    choix = choix.slice(0, 2).toLowerCase();
    return choix === "fr" || choix === "en" || choix === "ar" ? choix : "fr";
  }

  function traduire() {
    if (!possede(TEXTES, langue)) {
      return;
    }
    var textes = TEXTES[langue];
    var elements = document.querySelectorAll("[data-t]");
    for (var i = 0; i < elements.length; i++) {
      var cle = elements[i].getAttribute("data-t");
      if (possede(textes, cle) && textes[cle]) {
        elements[i].textContent = textes[cle];
      }
    }
  }

  // ---- Feature line ----

  function changerCapacite() {
    rang = (rang + 1) % liste.length;
    var texte = liste[rang];
    elCapacite.classList.remove("visible");
    setTimeout(function () {
      elCapacite.textContent = texte;
      elCapacite.classList.add("visible");
    }, animations ? DUREE_FONDU : 0);
  }

  function demarrerRotation() {
    premierChangement = setTimeout(function () {
      premierChangement = null;
      changerCapacite();
      minuteur = setInterval(changerCapacite, INTERVALLE_CAPACITE);
    }, PREMIER_CHANGEMENT);
  }

  // A swap whose fade-out has begun still completes.
  function arreterRotation() {
    if (premierChangement !== null) {
      clearTimeout(premierChangement);
      premierChangement = null;
    }
    if (minuteur !== null) {
      clearInterval(minuteur);
      minuteur = null;
    }
  }

  // ---- Progress ----

  var demanderImage = typeof window.requestAnimationFrame === "function"
    ? function (rappel) { window.requestAnimationFrame(rappel); }
    : function (rappel) { setTimeout(rappel, 16); };

  // Runs every frame: a value that did not change is not written again, so that a still bar
  // costs the engine no layout and no repaint. (The engine reads "6.00%" back as "6%".)
  var largeurEcrite = "";

  function dessiner() {
    var largeur = affiche.toFixed(2) + "%";
    if (largeur !== largeurEcrite) {
      elRemplissage.style.width = largeur;
      largeurEcrite = largeur;
    }
    var n = Math.floor(affiche);
    if (elPourcent.textContent !== n + " %") {
      elPourcent.textContent = n + " %";
    }
    if (elBarre.getAttribute("aria-valuenow") !== String(n)) {
      elBarre.setAttribute("aria-valuenow", String(n));
    }
  }

  // Catches up quickly with the level, then creeps towards a little beyond it.
  function image() {
    if (fini) {
      return;
    }
    var plafond = Math.min(palier + FENETRE, PLAFOND);
    if (affiche < palier) {
      affiche += Math.max((palier - affiche) * RATTRAPAGE, PAS_MINIMUM);
    } else if (affiche < plafond) {
      affiche += (plafond - affiche) * DERIVE;
    }
    dessiner();
    demanderImage(image);
  }

  // ---- Panels and hooks ----

  function montrer(id) {
    for (var i = 0; i < sections.length; i++) {
      sections[i].hidden = sections[i].id !== id;
    }
  }

  function etape(texte) {
    texte = String(texte);
    montrer("connexion");
    var ligne = possede(ETAPES, texte) ? ETAPES[texte] : null;
    if (ligne) {
      palier = Math.max(palier, ligne.niveau);
    } else {
      palier = Math.min(palier + PAS_INCONNU, PLAFOND);
    }
    var libelle = texte;
    if (langue !== "fr") {
      libelle = ligne ? ligne[langue] : TEXTES[langue].demarrage;
    }
    elEtape.textContent = libelle;
    elEtape.title = texte;
    elPremiere.hidden = !(texte.indexOf("première ouverture") !== -1 ||
      texte.indexOf("Création") !== -1);
  }

  function pret() {
    fini = true;
    affiche = 100;
    elRemplissage.classList.add("termine");
    dessiner();
    arreterRotation();
    setTimeout(function () {
      document.body.classList.add("sortie");
    }, DELAI_SORTIE);
  }

  function erreur(texte) {
    fini = true;
    arreterRotation();
    montrer("erreur");
    elMessage.textContent = texte === undefined || texte === null ? "" : String(texte);
  }

  function fermeture() {
    fini = true;
    arreterRotation();
    montrer("fermeture");
  }

  // ---- Load ----

  var globale = window.__OMBELUNE_DESKTOP__;
  if (!globale || typeof globale !== "object") {
    globale = {};
  }

  var enregistre = lireFond();
  if (enregistre && imageValide(enregistre.image)) {
    montrerFond(enregistre.image);
  }
  demanderFond(enregistre);

  surveillerImage(elLogo, cacherCadre);
  surveillerImage(elLogoTexte, nomEnTexte);

  langue = choisirLangue(globale);
  racine.lang = langue;
  racine.dir = langue === "ar" ? "rtl" : "ltr";
  if (langue !== "fr") {
    traduire();
  }

  if (typeof globale.version === "string" && globale.version !== "") {
    elVersion.textContent = "Ombelune Desktop " + globale.version;
  }

  liste = CAPACITES[langue];
  rang = -1;
  animations = !(typeof window.matchMedia === "function" &&
    window.matchMedia("(prefers-reduced-motion: reduce)").matches);
  demarrerRotation();

  demanderImage(image);

  // Last: a hook call that arrives before this point finds no function and is lost.
  window.etape = etape;
  window.pret = pret;
  window.erreur = erreur;
  window.fermeture = fermeture;
})();
